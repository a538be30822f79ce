# Fails when a file of the program's folders includes a Linux system header: only the
# platform layer (os2/) may, so that everything else stays behind its interface.
#   cmake -DROOT=<source dir> [-DFOLDERS="a;b"] -P sysheaders.cmake
if(NOT ROOT)
  message(FATAL_ERROR "ROOT not set")
endif()
if(NOT FOLDERS)
  set(FOLDERS startup port link common blast lists jobs target transfer eautil)
endif()

set(names "unistd|termios|termio|poll|dirent|fcntl|pthread|signal|netdb|pty|utmp")
set(dirs "sys|attr|linux|asm|netinet|arpa")
set(pattern "^[ \t]*#[ \t]*include[ \t]*[<\"](((${names})\\.h)|((${dirs})/[^>\"]*))[>\"]")

set(bad 0)
foreach(dir ${FOLDERS})
  file(GLOB_RECURSE files ${ROOT}/${dir}/*.cpp ${ROOT}/${dir}/*.cc ${ROOT}/${dir}/*.h
       ${ROOT}/${dir}/*.hpp)
  foreach(f ${files})
    file(STRINGS ${f} hits REGEX "${pattern}")
    foreach(h ${hits})
      file(RELATIVE_PATH rel ${ROOT} ${f})
      string(STRIP "${h}" h)
      message("${rel}: ${h}")
      set(bad 1)
    endforeach()
  endforeach()
endforeach()
if(bad)
  message(FATAL_ERROR "system headers belong in os2/ only")
endif()
