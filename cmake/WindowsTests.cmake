# Included after GoogleTest: the first listing of a test program may wait for Wine to make
# its prefix, far longer than the default five seconds.
function(gtest_discover_tests)
  _gtest_discover_tests(${ARGV} DISCOVERY_TIMEOUT 300)
endfunction()
