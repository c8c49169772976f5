// The test framework's own command-line runner: it parses the options, runs the selected test
// cases and exits with the number of failed assertions. Nothing is set up here; each test case
// builds what it needs.
#define CATCH_CONFIG_MAIN
#include <catch2/catch.hpp>
