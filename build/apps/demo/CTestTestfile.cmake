# CMake generated Testfile for 
# Source directory: /work/main/apps/demo
# Build directory: /work/main/build/apps/demo
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
