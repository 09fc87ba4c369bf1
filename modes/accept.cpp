// Stub: replaced by message acceptance.
#include "modes/accept.h"
void acceptModesMessage(const ModesMessage&) {}
void logModesMessage(const ModesMessage&) {}
void setAcceptObserver(AcceptObserver, void*) {}
