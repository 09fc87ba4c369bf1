// Stub: replaced by the aircraft table.
#include "tracking/aircraft.h"
bool validityAccept(FieldValidity&, FieldOrigin, uint64_t) { return false; }
Aircraft* aircraftUpdateFromMessage(const ModesMessage&) { return nullptr; }
void aircraftPeriodicUpdate() {}
void removeStaleAircraft(uint64_t) {}
std::vector<Aircraft> aircraftSnapshot() { return {}; }
size_t aircraftCount() { return 0; }
void aircraftTableClear() {}
std::mutex& aircraftTableLock() { static std::mutex m; return m; }
