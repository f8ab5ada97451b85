# CMake generated Testfile for 
# Source directory: /work/main/tools/zelk-sys
# Build directory: /work/main/build/tools/zelk-sys
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
