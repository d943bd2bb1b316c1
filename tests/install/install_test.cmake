# SPDX-License-Identifier: MIT
# Included from tests/CMakeLists.txt: installs the build tree into a fresh
# temporary prefix and runs the installed program once.
#
# The script installs the whole tree from CMAKE_BINARY_DIR; it is given the
# built program ($<TARGET_FILE:tonegen>) to refuse a tree that was never
# built, since ctest itself does not build anything first.
find_program(TONEGEN_SH sh REQUIRED)
add_test(NAME tonegen_install
         COMMAND ${TONEGEN_SH} ${CMAKE_CURRENT_LIST_DIR}/install_test.sh
                 ${CMAKE_COMMAND} ${CMAKE_BINARY_DIR} $<TARGET_FILE:tonegen>
                 $<CONFIG>)
set_tests_properties(tonegen_install PROPERTIES TIMEOUT 120)
