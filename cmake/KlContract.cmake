# The programs' contract with the platform, enforced when they build.
#
# A program (kelmora3d/, cdmenu/) may include from platform/ only the
# contract headers: platform/<m>/<m>.h of the modules that face the
# programs, the shared platform/win/types.h and com.h, and the extension
# header platform/ext/klext.h. Beyond its own headers it may include only
# the C++ standard library (and the compiler's SIMD intrinsics). Two rules
# hold it to that before any of its sources compiles:
#  - its include path has its own folder and a generated tree of the
#    contract headers, never the repository root, and it links the
#    platform's libraries without taking over their include paths, so a
#    private header of the platform is not found;
#  - a check over its sources, which its compilation waits for, fails on
#    any other platform header, any header outside the standard library
#    (the system's include folders hold SDL, FreeType, ENet, ...), and the
#    C calls that only the platform makes (fopen, getenv, ...).
#
# kl_program(TARGET <target> DIR <folder> [MODULES <module> ...])
#   Makes <target> a part of the program whose sources are in <folder>:
#   the contract's include path, the check, and the platform modules it
#   links (kl_<module>).

set(KL_CONTRACT_MODULES win gdi ddraw dxfile d3drm dinput dsound dmusic dplay mfc media)
set(KL_CONTRACT_CHECK ${CMAKE_CURRENT_LIST_DIR}/KlContractCheck.cmake)
if(NOT KL_CONTRACT_ROOT)
  set(KL_CONTRACT_ROOT ${PROJECT_SOURCE_DIR})
endif()
set(KL_CONTRACT_TREE ${CMAKE_BINARY_DIR}/contract)

# The headers a program may name, relative to the repository root.
set(KL_CONTRACT_HEADERS platform/win/types.h platform/win/com.h platform/ext/klext.h)
foreach(m ${KL_CONTRACT_MODULES})
  list(APPEND KL_CONTRACT_HEADERS platform/${m}/${m}.h)
endforeach()

# The tree: every contract header and what it includes from platform/,
# linked from the sources.
function(kl_contract_tree)
  set(todo ${KL_CONTRACT_HEADERS})
  set(done)
  while(todo)
    list(POP_FRONT todo h)
    if(h IN_LIST done)
      continue()
    endif()
    list(APPEND done ${h})
    set(src ${KL_CONTRACT_ROOT}/${h})
    if(NOT EXISTS ${src})
      message(FATAL_ERROR "contract header ${h} does not exist")
    endif()
    get_filename_component(dir ${KL_CONTRACT_TREE}/${h} DIRECTORY)
    file(MAKE_DIRECTORY ${dir})
    file(CREATE_LINK ${src} ${KL_CONTRACT_TREE}/${h} SYMBOLIC COPY_ON_ERROR)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${src})
    file(STRINGS ${src} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"platform/")
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" inc "${line}")
      list(APPEND todo ${inc})
    endforeach()
  endwhile()
endfunction()
kl_contract_tree()

function(kl_program)
  cmake_parse_arguments(P "" "TARGET;DIR" "MODULES" ${ARGN})
  get_target_property(type ${P_TARGET} TYPE)
  set(scope PRIVATE)
  if(type STREQUAL "STATIC_LIBRARY")
    set(scope PUBLIC)
  endif()
  target_include_directories(${P_TARGET} ${scope} ${P_DIR} ${KL_CONTRACT_TREE})
  foreach(m ${P_MODULES})
    if(NOT TARGET kl_${m})
      message(FATAL_ERROR "kl_program(${P_TARGET}): no platform module \"${m}\"")
    endif()
    target_link_libraries(${P_TARGET} ${scope} $<LINK_ONLY:kl_${m}>)
  endforeach()
  # One check per program folder, shared by its targets.
  string(MAKE_C_IDENTIFIER "${P_DIR}" id)
  set(check contract_check_${id})
  if(NOT TARGET ${check})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${P_DIR}/*.cpp ${P_DIR}/*.h)
    set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${check}.stamp)
    string(REPLACE ";" "," allowed "${KL_CONTRACT_HEADERS}")
    add_custom_command(OUTPUT ${stamp}
      COMMAND ${CMAKE_COMMAND} -DDIR=${P_DIR} -DALLOWED=${allowed} -DSTAMP=${stamp} -P ${KL_CONTRACT_CHECK}
      DEPENDS ${sources} ${KL_CONTRACT_CHECK}
      COMMENT "Checking that ${P_DIR} stays on the platform's contract"
      VERBATIM)
    add_custom_target(${check} DEPENDS ${stamp})
  endif()
  add_dependencies(${P_TARGET} ${check})
endfunction()
