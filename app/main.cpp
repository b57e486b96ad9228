/*
 * Provides the program's entry point, which creates and runs a qsTolm application.
 */
#include "app/qstolm_app.h"

wxIMPLEMENT_APP(qsTolm);
