/*
 * Forwards each AircraftSource call to the source last given to set, answering empty values while
 * none is set. The mutex is held through each forwarded call, so once set returns, no call into
 * the previous source is still running.
 */
#include "web/source_relay.h"

void AircraftSourceRelay::set(const AircraftSource* source)
{
    std::lock_guard<std::mutex> guard(mutex_);
    source_ = source;
}

std::vector<Aircraft> AircraftSourceRelay::aircraftSnapshot() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return source_ ? source_->aircraftSnapshot() : std::vector<Aircraft>{};
}

size_t AircraftSourceRelay::aircraftCount() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return source_ ? source_->aircraftCount() : 0;
}

SourceStatus AircraftSourceRelay::status() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return source_ ? source_->status() : SourceStatus{};
}

std::vector<std::string> AircraftSourceRelay::receiverNames() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return source_ ? source_->receiverNames() : std::vector<std::string>{};
}
