# SPDX-License-Identifier: MIT
# Run by CPack (CPACK_PRE_BUILD_SCRIPTS) on the staged tree before it is
# packed: Debian policy (12.1, 12.7) wants manual pages and the changelog
# compressed with gzip -9n, the -n so that the same tree gives the same
# bytes. A plain `cmake --install` keeps the manual page uncompressed.
find_program(GZIP gzip REQUIRED)
set(staged "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")

file(GLOB pages "${staged}/share/man/man*/*.[1-9]")
if(NOT pages)
  message(FATAL_ERROR "compress-docs: no manual page under ${staged}/share/man")
endif()

set(doc_dir "${staged}/share/doc/${CPACK_PACKAGE_NAME}")
# A native package (no Debian revision) names it changelog.gz.
file(COPY_FILE "${CPACK_TONEGEN_CHANGELOG}" "${doc_dir}/changelog")

foreach(file IN LISTS pages ITEMS "${doc_dir}/changelog")
  execute_process(COMMAND "${GZIP}" -9nf "${file}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "compress-docs: gzip ${file} failed")
  endif()
endforeach()
