#pragma once
#include "pipeline/aircraft_source.h"

#include <mutex>

// Hands a web server the aircraft of a receiver that comes and goes (the
// command line's radio lives inside the run, the server around it).
class AircraftSourceRelay : public AircraftSource {
public:
    void set(const AircraftSource* source);
    std::vector<Aircraft> aircraftSnapshot() const override;
    size_t aircraftCount() const override;
    SourceStatus status() const override;
    std::vector<std::string> receiverNames() const override;

private:
    mutable std::mutex mutex_;
    const AircraftSource* source_ = nullptr;
};
