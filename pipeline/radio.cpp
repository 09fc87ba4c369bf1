/*
 * Runs a Receiver on its own std::thread and serves the table from it; the thread stores how run()
 * ended before clearing running_.
 */
#include "pipeline/radio.h"

#include "base/host.h"
#include "base/log.h"

#include <system_error>

CRadio::CRadio(const SampleSource& source, ReceiverOptions options) : receiver_(source, std::move(options))
{
    // Set before the thread starts, so running() is true right after construction rather than only
    // once the thread gets going.
    running_.store(true);
    try {
        thread_ = std::thread([this] {
            end_.store(receiver_.run());
            running_.store(false);
        });
    } catch (const std::system_error&) {
        running_.store(false);
        receiver_.log().text("CreateThread error\n");
        hostMessageBox("RadioThread failed to create", "CRadio");
    }
}

CRadio::~CRadio()
{
    // The receiver thread is stopped and joined before stopReader, which needs run() to have
    // returned.
    receiver_.requestStop();
    waitFinished();
    receiver_.stopReader();
    receiver_.log().flush();
    receiver_.log().close();
}

bool CRadio::running() const { return running_.load(); }

void CRadio::waitFinished()
{
    std::lock_guard<std::mutex> lock(joinMutex_);
    if (thread_.joinable())
        thread_.join();
}

std::vector<Aircraft> CRadio::aircraftSnapshot() const { return receiver_.aircraft().snapshot(); }

size_t CRadio::aircraftCount() const { return receiver_.aircraft().count(); }

SourceStatus CRadio::status() const { return {running(), {}}; }
