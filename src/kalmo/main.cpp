/*
 * Pokreni does all start-up and serving; its result becomes the exit status.
 */
#include "kalmo/start.h"

int main() { return kalmo::app::Pokreni(); }
