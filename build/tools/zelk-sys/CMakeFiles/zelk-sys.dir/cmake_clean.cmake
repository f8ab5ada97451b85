file(REMOVE_RECURSE
  "../../bin/zelk-sys"
  "../../bin/zelk-sys.pdb"
  "CMakeFiles/zelk-sys.dir/main.cpp.o"
  "CMakeFiles/zelk-sys.dir/main.cpp.o.d"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/zelk-sys.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
