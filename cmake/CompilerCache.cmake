# Compiles through ccache when it is installed. Paths below the source root are
# hashed relative to it, and the working folder not at all, so that a second
# clone of the repository (or a worktree) reuses the objects of the first.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(skimwell_ccache_launcher ${CMAKE_COMMAND} -E env
    CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=1 ${CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${skimwell_ccache_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${skimwell_ccache_launcher})
endif()
