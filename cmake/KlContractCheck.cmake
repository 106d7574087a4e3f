# The check of kl_program (KlContract.cmake): run as a script over the
# sources of one program folder. -DDIR=<folder> -DALLOWED=<a,b,...>
# (the platform headers a program may name) -DSTAMP=<file written when all
# is well>.
cmake_minimum_required(VERSION 3.25)
string(REPLACE "," ";" allowed "${ALLOWED}")
set(std_headers
  algorithm any array atomic barrier bit bitset charconv chrono cmath compare complex concepts
  condition_variable coroutine deque exception execution expected filesystem format forward_list
  functional initializer_list iomanip ios iosfwd iostream istream iterator latch limits list locale
  map memory memory_resource mutex new numbers numeric optional ostream queue random ranges ratio
  regex scoped_allocator semaphore set shared_mutex source_location span sstream stack stdexcept
  stop_token streambuf string string_view syncstream system_error thread tuple type_traits
  typeindex typeinfo unordered_map unordered_set utility valarray variant vector version
  cassert cctype cerrno cfenv cfloat cinttypes climits clocale cmath csetjmp csignal cstdarg
  cstddef cstdint cstdio cstdlib cstring ctime cuchar cwchar cwctype)
# Calls and classes the platform owns: files, the environment.
set(calls
  "[^A-Za-z0-9_:.]fopen[ \t]*\\("
  "[^A-Za-z0-9_:.]freopen[ \t]*\\("
  "std::(i|o)?fstream"
  "[^A-Za-z0-9_:.]open[ \t]*\\([^)]*O_"
  "[^A-Za-z0-9_:.]getenv[ \t]*\\(")

file(GLOB_RECURSE files ${DIR}/*.cpp ${DIR}/*.h)
set(bad)
foreach(f ${files})
  file(RELATIVE_PATH name ${DIR} ${f})
  get_filename_component(here ${f} DIRECTORY)
  file(STRINGS ${f} includes REGEX "^[ \t]*#[ \t]*include")
  foreach(line ${includes})
    if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\"")
      set(h ${CMAKE_MATCH_1})
      if(h MATCHES "^platform/")
        if(NOT h IN_LIST allowed)
          list(APPEND bad "${name}: includes \"${h}\", which is not a contract header of the platform")
        endif()
      elseif(NOT EXISTS ${here}/${h} AND NOT EXISTS ${DIR}/${h})
        list(APPEND bad "${name}: includes \"${h}\", which is not a header of the program")
      endif()
    elseif(line MATCHES "^[ \t]*#[ \t]*include[ \t]*<([^>]+)>")
      set(h ${CMAKE_MATCH_1})
      if(NOT h IN_LIST std_headers AND NOT h MATCHES "^[a-z]*intrin\\.h$")
        list(APPEND bad "${name}: includes <${h}>, which is not from the C++ standard library; the platform stands between the program and other libraries")
      endif()
    else()
      list(APPEND bad "${name}: an #include the check cannot read: ${line}")
    endif()
  endforeach()
  file(READ ${f} text)
  foreach(p ${calls})
    if(text MATCHES "${p}")
      list(APPEND bad "${name}: uses what only the platform may (matches ${p})")
    endif()
  endforeach()
endforeach()
if(bad)
  list(JOIN bad "\n  " msg)
  message(FATAL_ERROR "${DIR} reaches past the platform's contract:\n  ${msg}")
endif()
file(WRITE ${STAMP} "")
