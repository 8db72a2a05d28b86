/*
 * Hands the arguments to tv::run, whose result becomes the exit status.
 */
#include "app/run.hpp"

int main(int argc, char** argv) { return tv::run(argc, argv); }
