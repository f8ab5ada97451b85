file(REMOVE_RECURSE
  "CMakeFiles/plat_core.dir/src/core/fileutil.cpp.o"
  "CMakeFiles/plat_core.dir/src/core/fileutil.cpp.o.d"
  "CMakeFiles/plat_core.dir/src/core/sysroot.cpp.o"
  "CMakeFiles/plat_core.dir/src/core/sysroot.cpp.o.d"
  "CMakeFiles/plat_core.dir/src/core/text.cpp.o"
  "CMakeFiles/plat_core.dir/src/core/text.cpp.o.d"
  "libplat_core.a"
  "libplat_core.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/plat_core.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
