#pragma once
// Merging a message's detail (modes/message_detail.h) into an aircraft's
// record, and the integrity and accuracy figures derived from it.
#include "tracking/aircraft.h"

// Called by AircraftTable::update after the record's other values.
void mergeDetail(Aircraft& a, const ModesMessage& mm, uint64_t now);

// The containment radius in metres for a position of ES type `positionType`
// by ADS-B version, with the NIC supplements A, B and C (0 when unknown).
struct Containment {
    uint8_t nic;
    double rcMetres;
};
Containment containmentFor(int version, int positionType, int nicA, int nicB, int nicC);

// Version 0: the NUCp of a position's type code, its protection limit and
// 95 % accuracy in metres.
Containment nucpProtection(int nucp);
double nucpAccuracyMetres(int nucp);

// The 95 % accuracy bound in metres of a NACp (0: unknown).
double nacpBoundMetres(int nacp);

// What ADS-B said lately (fresh values of ADS-B origin) for the Comm-B agreement rules.
CommBContext commBContextOf(const Aircraft& a, uint64_t now);
