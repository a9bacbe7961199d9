# Copies protoc's unit (IN) to OUT without the line that registers the schema's descriptors with
# the generated pool while the program is loaded. Fails when protoc writes no such line.
file(READ "${IN}" text)
string(REGEX MATCH "[^\n]*::AddDescriptorsRunner dynamic_init_dummy_[^\n]*\n" line "${text}")
if(NOT line)
  message(FATAL_ERROR "${IN}: no load-time registration of the descriptors found")
endif()
string(REPLACE "${line}" "" text "${text}")
file(WRITE "${OUT}" "${text}")
