# The layers of the product and what each may include. A unit is a folder of the tree; its headers
# and sources may include headers of the units it allows (and its own), nothing above it.
# The layer_includes test (cmake/CheckLayers.cmake) checks every file against this table.
# A new folder of the product gets a line here, with the units below it.
#
#   gui, cli            -> everything of the product below them
#   workbench/app       -> core, editors, iomap, links, model (the composition root)
#   workbench/core      -> editors, iomap, links, model       (the windows' logic)
#   workbench/iomap     -> model
#   workbench/links     -> model, zei                         (protocol and links)
#   workbench/editors   -> model                              (the model's windows)
#   workbench/config, workbench/tables                        (the model, one layer)
#   commlink            -> links, model                       (a module link, loaded at run time)
#   commlink/commserver -> commlink, sim                      (the simulated comm server)
#   installer           -> zei;  uninstall -> platform
#   sim                 -> zei (the packet codec only)
#   zei                 -> platform
#   platform
#   testkit, bench, fuzz -> the product (and testkit), nothing of tests/
set(TALVO_MODEL workbench/config workbench/tables)
set(TALVO_LAYER_platform)
set(TALVO_LAYER_zei platform)
set(TALVO_LAYER_sim zei platform)
set(TALVO_LAYER_workbench/config ${TALVO_MODEL} platform)
set(TALVO_LAYER_workbench/tables ${TALVO_MODEL} platform)
set(TALVO_LAYER_workbench/editors ${TALVO_MODEL} platform)
set(TALVO_LAYER_workbench/links ${TALVO_MODEL} platform zei)
set(TALVO_LAYER_workbench/iomap ${TALVO_MODEL} platform)
set(TALVO_LAYER_workbench/core workbench/editors workbench/iomap workbench/links ${TALVO_MODEL} platform)
set(TALVO_LAYER_workbench/app workbench/core workbench/editors workbench/iomap workbench/links ${TALVO_MODEL} platform zei commlink)
set(TALVO_LAYER_cli workbench/app workbench/core workbench/editors workbench/iomap workbench/links ${TALVO_MODEL} platform zei commlink)
# gui's TALVOwbD --demo runs the simulated plant in-process.
set(TALVO_LAYER_gui workbench/app workbench/core workbench/editors workbench/iomap workbench/links ${TALVO_MODEL} platform zei commlink sim)
# The libraries beside libTalvoWB: the comm-server link is a module link (loaded at run time by
# the entry function); the installer helpers carry the ZEI library; the uninstall hook starts a
# program.
set(TALVO_LAYER_commlink workbench/links ${TALVO_MODEL} platform)
# The simulated comm server stands in for the real one: it serves the simulator's modules.
set(TALVO_LAYER_commlink/commserver commlink sim workbench/links ${TALVO_MODEL} platform zei)
set(TALVO_LAYER_installer zei platform)
set(TALVO_LAYER_uninstall platform)
# Benchmarks and fuzz targets use the product and testkit/, never a folder of tests/.
set(TALVO_PRODUCT platform zei sim workbench/config workbench/tables workbench/editors workbench/links workbench/iomap
                  workbench/core workbench/app commlink commlink/commserver installer uninstall cli gui)
set(TALVO_LAYER_testkit ${TALVO_PRODUCT})
set(TALVO_LAYER_bench ${TALVO_PRODUCT} testkit)
set(TALVO_LAYER_fuzz ${TALVO_PRODUCT} testkit)
set(TALVO_LAYER_UNITS ${TALVO_PRODUCT} testkit bench fuzz)

# The unit an include names by its first path element ("core/WorkbenchDlg.h" -> workbench/core).
set(TALVO_PREFIX_platform platform)
set(TALVO_PREFIX_config workbench/config)
set(TALVO_PREFIX_tables workbench/tables)
set(TALVO_PREFIX_editors workbench/editors)
set(TALVO_PREFIX_links workbench/links)
set(TALVO_PREFIX_iomap workbench/iomap)
set(TALVO_PREFIX_core workbench/core)
set(TALVO_PREFIX_app workbench/app)
set(TALVO_PREFIX_talvo sim)
set(TALVO_PREFIX_commlink commlink)
set(TALVO_PREFIX_installer installer)
set(TALVO_PREFIX_uninstall uninstall)
set(TALVO_PREFIX_support tests/support)
set(TALVO_PREFIX_testkit testkit)
set(TALVO_PREFIX_tests tests)
