# The files of a glob that belong to the system being built for: names ending
# in _windows (before .cpp or _test.cpp) are for Windows alone, names ending
# in _posix or _openssl for the others.
function(sealwick_sources out)
  file(GLOB sources CONFIGURE_DEPENDS ${ARGN})
  if(WIN32)
    list(FILTER sources EXCLUDE REGEX "_(posix|openssl)(_test)?\\.cpp$")
  else()
    list(FILTER sources EXCLUDE REGEX "_windows(_test)?\\.cpp$")
  endif()
  set(${out} ${sources} PARENT_SCOPE)
endfunction()
