// Stub: replaced by the receiver state and thread.
#include "receiver/radio.h"
ModesState Modes;
void modesInit() {}
void modesFree() {}
int RadioThread() { return 0; }
void backgroundStep() {}
void backgroundStepReset() {}
CRadio::CRadio(const SampleSource&) {}
CRadio::~CRadio() {}
bool CRadio::running() const { return false; }
void CRadio::waitFinished() {}
