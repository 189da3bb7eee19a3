# The unit test files that CI builds in the Linux release tree
# (TRELK_TEST_SET=release); the instrumented tree (TRELK_TEST_SET=instrumented)
# builds every other one, so that each file is compiled and run once.
# docs/testing.md says which program runs where and why.
#
# TRELK_RELEASE_TESTS_<component>: ALL for the whole test program, or the test
# files (relative to the component's tests/ folder) that run in the release
# tree. A component not named here has its tests in the instrumented tree.
# The real-time guard, the no-libm check and the one-definition check are
# declared beside their code and build only where they can speak.

# The same-bits checks pin the hash of a render, table or analysis: the
# shipped optimisation is the build whose bits they promise, so they run
# where the module is built (the Windows tree runs the same files for its
# toolchain, cmake/wine_tests.cmake).
set(TRELK_RELEASE_TESTS_pellam_dsp ${TRELK_WINE_TESTS_pellam_dsp})
set(TRELK_RELEASE_TESTS_pellam_analysis ${TRELK_WINE_TESTS_pellam_analysis})
set(TRELK_RELEASE_TESTS_pellam_engines ${TRELK_WINE_TESTS_pellam_engines})
set(TRELK_RELEASE_TESTS_pellam_mod ${TRELK_WINE_TESTS_pellam_mod})
set(TRELK_RELEASE_TESTS_engine_design ${TRELK_WINE_TESTS_engine_design})

# Programs whose build and run together cost the instrumented tree more than
# twice what they cost the release tree (measured: the sample library 3.4
# times, the engine render tool's 2.9, the plug-in's 2.3, the materials' 2.1,
# the filters' 2.1), nearly all of it in running them: long renders, file
# trees and decoders. Their code still runs under the sanitizers through the
# fuzz targets and the test programs that build engines, modules and
# materials there.
set(TRELK_RELEASE_TESTS_sample_library ALL)
set(TRELK_RELEASE_TESTS_engine_render ALL)
set(TRELK_RELEASE_TESTS_plinthwork_norb44 ALL)
set(TRELK_RELEASE_TESTS_pellam_material ALL)
set(TRELK_RELEASE_TESTS_pellam_filters ALL)

# A Linux oracle that needs release speed: every code point's properties
# against ICU's, 6.6 s in the release tree and 23 s instrumented.
set(TRELK_RELEASE_TESTS_common linux/unicode_icu_test.cpp)
