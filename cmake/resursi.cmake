# Compiles migrations/, web/templates/ and web/static/ into the program.
# The browser libraries come from node_modules (installed by scripts/setup.sh) and are
# copied into web/static/js/ first, so development mode finds them on disk as well.

set(KALMO_BIBLIOTEKE
  "htmx.org/dist/htmx.min.js=htmx.min.js"
  "@alpinejs/csp/dist/cdn.min.js=alpine.csp.min.js"
  "chart.js/dist/chart.umd.min.js=chart.umd.min.js")
foreach(par IN LISTS KALMO_BIBLIOTEKE)
  string(REPLACE "=" ";" par "${par}")
  list(GET par 0 izvor)
  list(GET par 1 cilj)
  set(izvor "${CMAKE_SOURCE_DIR}/node_modules/${izvor}")
  if(NOT EXISTS "${izvor}")
    message(FATAL_ERROR "${izvor} nedostaje: pokrenite scripts/setup.sh (npm ci)")
  endif()
  configure_file("${izvor}" "${CMAKE_SOURCE_DIR}/web/static/js/${cilj}" COPYONLY)
endforeach()

file(GLOB_RECURSE kalmo_resursi CONFIGURE_DEPENDS LIST_DIRECTORIES false
  RELATIVE "${CMAKE_SOURCE_DIR}"
  "${CMAKE_SOURCE_DIR}/migrations/*"
  "${CMAKE_SOURCE_DIR}/web/templates/*"
  "${CMAKE_SOURCE_DIR}/web/static/*")
list(FILTER kalmo_resursi EXCLUDE REGEX "^web/static/uploads/")
list(SORT kalmo_resursi)

# Each file is pulled in with the assembler's .incbin, which costs the compiler nothing
# however large the file is.
set(asm "")
set(tabela "")
set(zavisnosti "")
set(i 0)
foreach(rel IN LISTS kalmo_resursi)
  set(apsolutna "${CMAKE_SOURCE_DIR}/${rel}")
  string(APPEND asm "    \".balign 16\\n kalmo_res_${i}: .incbin \\\"${apsolutna}\\\"\\n kalmo_res_${i}_kraj: .byte 0\\n\"\n")
  string(APPEND tabela "  {\"${rel}\", kalmo_res_${i}, kalmo_res_${i}_kraj},\n")
  string(APPEND deklaracije "extern \"C\" const char kalmo_res_${i}[], kalmo_res_${i}_kraj[];\n")
  list(APPEND zavisnosti "${apsolutna}")
  math(EXPR i "${i} + 1")
endforeach()

set(KALMO_UGRADJENO_CPP "${CMAKE_BINARY_DIR}/ugradjeno.cpp")
file(WRITE "${CMAKE_BINARY_DIR}/ugradjeno.cpp.novo" "// Generated at configure time from the working tree; do not edit.
#include \"res/ugradjeno.h\"

__asm__(\".section .rodata\\n\"
${asm}    \".previous\\n\");

${deklaracije}
namespace kalmo::res {
const UgradjeniFajl kUgradjeniFajlovi[] = {
${tabela}  {nullptr, nullptr, nullptr}};
}
")
configure_file("${CMAKE_BINARY_DIR}/ugradjeno.cpp.novo" "${KALMO_UGRADJENO_CPP}" COPYONLY)
set_source_files_properties("${KALMO_UGRADJENO_CPP}" PROPERTIES OBJECT_DEPENDS "${zavisnosti}")
