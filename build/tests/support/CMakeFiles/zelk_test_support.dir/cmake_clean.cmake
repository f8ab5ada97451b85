file(REMOVE_RECURSE
  "CMakeFiles/zelk_test_support.dir/ProcessRunner.cpp.o"
  "CMakeFiles/zelk_test_support.dir/ProcessRunner.cpp.o.d"
  "CMakeFiles/zelk_test_support.dir/TempSysRoot.cpp.o"
  "CMakeFiles/zelk_test_support.dir/TempSysRoot.cpp.o.d"
  "libzelk_test_support.a"
  "libzelk_test_support.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/zelk_test_support.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
