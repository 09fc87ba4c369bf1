#pragma once
#include "tracking/aircraft.h"

// Number of longitude zones at a latitude.
int cprNL(double lat);

int cprDecodeAirborneGlobal(int evenLat, int evenLon, int oddLat, int oddLon, bool oddIsNewer,
                            double* outLat, double* outLon);
int cprDecodeSurfaceGlobal(double refLat, double refLon, int evenLat, int evenLon, int oddLat,
                           int oddLon, bool oddIsNewer, double* outLat, double* outLon);
int cprDecodeRelative(double refLat, double refLon, int rawLat, int rawLon, bool odd, bool surface,
                      double* outLat, double* outLon);

double greatCircleDistance(double lat0, double lon0, double lat1, double lon1);
bool positionSpeedCheck(const Aircraft& a, bool surface, double lat, double lon, uint64_t now);
void validityCombine(FieldValidity& target, const FieldValidity& first, const FieldValidity& second);

// Updates lat, lon, nucp and positionValid of `a` when a position results.
// Called with the table lock held.
void positionUpdate(Aircraft& a, const ModesMessage& mm, uint64_t now);
