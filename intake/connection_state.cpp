/*
 * Hands out the one ConnectionState, built on first use and kept for the whole process.
 */
#include "intake/connection_state.h"

ConnectionState& Connection() {
    static ConnectionState state;
    return state;
}
