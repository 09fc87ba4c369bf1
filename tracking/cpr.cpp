// Stub: replaced by CPR decoding.
#include "tracking/cpr.h"
int cprNL(double) { return 1; }
int cprDecodeAirborneGlobal(int, int, int, int, bool, double*, double*) { return -1; }
int cprDecodeSurfaceGlobal(double, double, int, int, int, int, bool, double*, double*) { return -1; }
int cprDecodeRelative(double, double, int, int, bool, bool, double*, double*) { return -1; }
double greatCircleDistance(double, double, double, double) { return 0; }
bool positionSpeedCheck(const Aircraft&, bool, double, double, uint64_t) { return true; }
void validityCombine(FieldValidity& t, const FieldValidity& f, const FieldValidity&) { t = f; }
void positionUpdate(Aircraft&, const ModesMessage&, uint64_t) {}
