# The test programs of the Windows cross build, each run under wine by
# scripts/wine-smoke. Only what can differ between the two toolchains and
# C/C++ runtimes runs there; everything else is the same source compiled the
# same way, and the Linux trees (release, the sanitizers) test it.
#
# TRELK_WINE_TESTS_<component>: ALL for the whole test program, or the test
# files (relative to the component's tests/ folder) it is made of. A
# component not named here gets no Windows test program.

# The platform layer (files, folders, clocks, threads, the system calls
# behind them) and the command-line host driving the real DLL.
set(TRELK_WINE_TESTS_platform ALL)
set(TRELK_WINE_TESTS_vst3_host ALL)
# The host library's files that meet the host or the system: the VST3 shell
# (component, processing, view: the module's binary interface), the saved
# state's bytes, the editor and its web view, the user folders, the log
# files, every store and command that reads or writes files and paths, and
# the control socket's listener, discovery file, runtime and timers. The
# rest of the host (the engine's documents, journal, history, commands and
# answers as data) is the same code on the same standard library, which the
# Linux trees test.
set(TRELK_WINE_TESTS_host
  asset_server_test.cpp editor_test.cpp file_pickers_test.cpp file_tokens_test.cpp
  host_log_test.cpp live_set_test.cpp patch_commands_test.cpp patch_store_test.cpp
  pick_dialogs_test.cpp plugin_state_test.cpp prefs_test.cpp sample_commands_test.cpp
  sample_library_test.cpp state_parts_test.cpp ui_jobs_test.cpp ui_pack_test.cpp
  user_dirs_test.cpp vrel_discovery_test.cpp vrel_live_set_test.cpp vrel_picks_test.cpp
  vrel_registry_test.cpp vrel_samples_test.cpp vrel_socket_test.cpp vrel_ticker_test.cpp
  vst3_component_test.cpp vst3_process_test.cpp vst3_view_test.cpp)

# The plug-in's block path with the shipped engine under dense host
# automation, its heap calls counted: the other toolchain's standard
# library and threads must leave the audio side without them too.
set(TRELK_WINE_TESTS_plinthwork_norb44 dense_automation_test.cpp)

# Rounding, text and hashes: our own trigonometry and saturation, the
# identifiers and hashes, the JSON numbers' text.
set(TRELK_WINE_TESTS_common ALL)

# The sample library's store files and folder walk: paths as text, drive
# and share prefixes, the folder listing and its links.
set(TRELK_WINE_TESTS_sample_library library_test.cpp scan_test.cpp)

# The same-bits checks: each pins the hash of a render, table or analysis
# recorded once from this code, so a compiler, flag or runtime that rounds
# differently fails it. The shared DSP promises its bits throughout.
set(TRELK_WINE_TESTS_pellam_dsp ALL)
set(TRELK_WINE_TESTS_pellam_analysis same_bits_test.cpp)
set(TRELK_WINE_TESTS_pellam_engines
  same_bits_test.cpp blep_table_test.cpp builtin_tables_test.cpp harmonic_engine_test.cpp
  modal_engine_test.cpp noise_source_test.cpp sample_engine_test.cpp)
set(TRELK_WINE_TESTS_pellam_filters
  circuit_filter_test.cpp clean_filter_test.cpp creative_filter_test.cpp drawn_filter_test.cpp)
set(TRELK_WINE_TESTS_pellam_mod
  combiner_test.cpp envelope_test.cpp lfo_test.cpp mod_passes_test.cpp random_source_test.cpp)
# The engine's shared tables, pinned by hash; the parameter table's
# once-built rows (a runtime whose statics deadlock hangs it).
set(TRELK_WINE_TESTS_engine_design engine_tables_test.cpp)
set(TRELK_WINE_TESTS_pellam_params param_table_test.cpp)

# The material files: content hashes, and the path and copy rules that the
# Windows runtime's file system applies differently (drive letters, relative
# paths, copy_file refusing to overwrite, long names).
set(TRELK_WINE_TESTS_pellam_material
  material_hash_test.cpp loader_test.cpp locate_test.cpp zone_import_test.cpp)

# The control socket's connections over Winsock: the same Asio code meets
# another system's sockets, timers and threads.
set(TRELK_WINE_TESTS_vrel_socket connection_test.cpp handshake_test.cpp)

# The faster forms' bounds: each approximation against the exact function,
# and each rendered patch that takes them against its exact render (the
# console's sends, the Norb44 voice and its shipped patch, the catalogue's
# models). The other toolchain and runtime must hold the same bounds.
set(TRELK_WINE_TESTS_shared_dsp fast_math_test.cpp reseeded_phasor_test.cpp)
set(TRELK_WINE_TESTS_console_fx diode_clipper_test.cpp fx_oversampler_test.cpp line_trio_test.cpp norb44_fx_test.cpp)
set(TRELK_WINE_TESTS_norb44_voice norb44_voice_test.cpp)
set(TRELK_WINE_TESTS_model_norb44 norb44_render_test.cpp)
set(TRELK_WINE_TESTS_generic_voice_models exact_formulas_test.cpp)
set(TRELK_WINE_TESTS_model_octet octet_exact_formulas_test.cpp)
set(TRELK_WINE_TESTS_model_modular modular_model_test.cpp)
set(TRELK_WINE_TESTS_modular_generic generic_modules_test.cpp)
set(TRELK_WINE_TESTS_modular_voice modular_vibrato_test.cpp)
