# Prints each test CTest skipped, with its reason: the message of GTEST_SKIP(), or the last line
# a test skipped by its exit status printed. Reads CTest's console output (for the names of the
# skipped tests), then its LastTest.log (for their output).
FNR == NR {
  if ($0 ~ / \(Skipped\)$/) {
    name = $0
    sub(/^[ \t]*[0-9]+ - /, "", name)
    sub(/ \(Skipped\)$/, "", name)
    skipped[name] = 1
  }
  next
}
/^[0-9]+\/[0-9]+ Test: / {
  name = $0
  sub(/^[0-9]+\/[0-9]+ Test: /, "", name)
  output = 0
  next
}
/^Output:$/ && name in skipped {
  output = 1
  reason = ""
  last = ""
  previous = ""
  getline  # the line of dashes
  next
}
output && /^<end of output>$/ {
  output = 0
  shown = name
  sub(/  # GetParam\(\) = .*/, "", shown)
  printf "   skipped %s: %s\n", shown, (reason != "" ? reason : last)
  next
}
output {
  if (previous ~ /: Skipped$/ && reason == "") reason = $0
  if ($0 != "") last = $0
  previous = $0
}
