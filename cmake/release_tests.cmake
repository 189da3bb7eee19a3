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
# The models' renders held to the bound of their exact path or to recorded
# bits, where a whole program is not already here for its cost: the
# generic voices' exact formulas and the Clav's partials, the Octet's exact
# formulas, the prepared XY morph's host values.
set(TRELK_RELEASE_TESTS_generic_voice_models exact_formulas_test.cpp clav_test.cpp)
set(TRELK_RELEASE_TESTS_model_octet octet_exact_formulas_test.cpp)
set(TRELK_RELEASE_TESTS_engine_sound xy_morph_keys_test.cpp)

# Programs whose build and run together cost the instrumented tree more than
# twice what they cost the release tree (measured: the sample library 3.4
# times, the engine render tool's 2.9, the plug-in's 2.3, the materials' 2.1,
# the filters' 2.1; measured again as the suites grew, the Norb44 model's
# 2.4, the engine's 2.4, the modular voice's 2.3, the Pellam documents' and
# commands' 2.2), nearly all of it in running them: long renders, file
# trees, decoders, every command undone and redone over random documents.
# Their code still runs under the sanitizers through the fuzz targets (the
# documents, commands and Sounds they read) and the test programs that
# build engines, modules, commands and materials there.
set(TRELK_RELEASE_TESTS_sample_library ALL)
set(TRELK_RELEASE_TESTS_engine_render ALL)
set(TRELK_RELEASE_TESTS_plinthwork_norb44 ALL)
set(TRELK_RELEASE_TESTS_pellam_material ALL)
set(TRELK_RELEASE_TESTS_pellam_filters ALL)
set(TRELK_RELEASE_TESTS_model_norb44 ALL)
set(TRELK_RELEASE_TESTS_engine ALL)
set(TRELK_RELEASE_TESTS_modular_voice ALL)
set(TRELK_RELEASE_TESTS_pellam_model ALL)

# A Linux oracle that needs release speed: every code point's properties
# against ICU's, 6.6 s in the release tree and 23 s instrumented.
set(TRELK_RELEASE_TESTS_common linux/unicode_icu_test.cpp)
