#pragma once
#include "tracking/aircraft.h"

// Number of longitude zones at a latitude.
int cprNL(double lat);

// What a CPR decode came to.
enum class CprResult {
    // A position, in *outLat and *outLon.
    Decoded,
    // None from this: a pair whose latitudes lie in different longitude-zone
    // bands, no reference near enough, or one too far off.
    NoPosition,
    // A pair that cannot be right: a latitude beyond the poles (or, for an
    // aircraft, a jump faster than it flies).
    WrongPair,
};

CprResult cprDecodeAirborneGlobal(int evenLat, int evenLon, int oddLat, int oddLon, bool oddIsNewer,
                                  double* outLat, double* outLon);
CprResult cprDecodeSurfaceGlobal(double refLat, double refLon, int evenLat, int evenLon, int oddLat,
                                 int oddLon, bool oddIsNewer, double* outLat, double* outLon);
CprResult cprDecodeRelative(double refLat, double refLon, int rawLat, int rawLon, bool odd, bool surface,
                            double* outLat, double* outLon);

double greatCircleDistance(double lat0, double lon0, double lat1, double lon1);
bool positionSpeedCheck(const Aircraft& a, bool surface, double lat, double lon, uint64_t now);
void validityCombine(FieldValidity& target, const FieldValidity& first, const FieldValidity& second);

// Updates lat, lon, nucp and positionValid of `a` when a position results.
// Called with the table lock held.
void positionUpdate(Aircraft& a, const ModesMessage& mm, uint64_t now);
