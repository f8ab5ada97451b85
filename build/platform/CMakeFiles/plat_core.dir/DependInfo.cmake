
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/work/main/platform/src/core/fileutil.cpp" "platform/CMakeFiles/plat_core.dir/src/core/fileutil.cpp.o" "gcc" "platform/CMakeFiles/plat_core.dir/src/core/fileutil.cpp.o.d"
  "/work/main/platform/src/core/sysroot.cpp" "platform/CMakeFiles/plat_core.dir/src/core/sysroot.cpp.o" "gcc" "platform/CMakeFiles/plat_core.dir/src/core/sysroot.cpp.o.d"
  "/work/main/platform/src/core/text.cpp" "platform/CMakeFiles/plat_core.dir/src/core/text.cpp.o" "gcc" "platform/CMakeFiles/plat_core.dir/src/core/text.cpp.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
