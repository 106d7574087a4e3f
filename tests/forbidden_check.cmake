# Fails when code in the programs' folders uses a library or call that only
# the platform may use.
set(patterns
  "#[ \t]*include[ \t]*[<\"](SDL|fluidsynth|enet|libav|libsw|ft2build|freetype|zlib)"
  "[^A-Za-z_:.]fopen[ \t]*\\("
  "[^A-Za-z_:.]freopen[ \t]*\\("
  "std::(i|o)?fstream"
  "[^A-Za-z_:.]open[ \t]*\\([^)]*O_"
  "[^A-Za-z_:.]getenv[ \t]*\\(")
set(bad "")
foreach(dir kelmora3d cdmenu)
  file(GLOB_RECURSE files ${ROOT}/${dir}/*.cpp ${ROOT}/${dir}/*.h)
  foreach(f ${files})
    file(READ ${f} text)
    foreach(p ${patterns})
      if(text MATCHES "${p}")
        list(APPEND bad "${f}: matches ${p}")
      endif()
    endforeach()
  endforeach()
endforeach()
if(bad)
  list(JOIN bad "\n" msg)
  message(FATAL_ERROR "programs reach past the platform:\n${msg}")
endif()
message(STATUS "programs stay on the platform")
