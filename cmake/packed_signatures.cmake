# Writes the packed forms' signatures (unpack/packed_signatures.json) as a C++
# header or an ES module, so that the native probe and the web page's read one
# list. cmake -DIN=json -DOUT=file -DLANGUAGE=cpp|mjs -P packed_signatures.cmake
file(READ ${IN} json)
string(JSON count LENGTH "${json}" signatures)
math(EXPR last "${count} - 1")

set(cpp_rows "")
set(mjs_rows "")
foreach(i RANGE ${last})
  string(JSON name GET "${json}" signatures ${i} name)
  string(JSON form GET "${json}" signatures ${i} form)
  string(JSON offset GET "${json}" signatures ${i} offset)
  string(JSON pattern GET "${json}" signatures ${i} bytes)
  string(JSON after ERROR_VARIABLE no_flag GET "${json}" signatures ${i} afterTag)
  if(no_flag OR NOT after)
    set(after false)
  else()
    set(after true)
  endif()
  if(NOT form MATCHES "^(compressed|archive|crunched|unread)$")
    message(FATAL_ERROR "${name}: unknown form ${form}")
  endif()

  # Each token becomes one or more [low, high] byte ranges.
  set(ranges "")
  string(REPLACE " " ";" tokens "${pattern}")
  foreach(token IN LISTS tokens)
    if(token MATCHES "^'(.+)'$")
      set(text "${CMAKE_MATCH_1}")
      string(LENGTH "${text}" length)
      math(EXPR end "${length} - 1")
      foreach(k RANGE ${end})
        string(SUBSTRING "${text}" ${k} 1 c)
        string(HEX "${c}" hex)
        math(EXPR byte "0x${hex}")
        list(APPEND ranges "${byte}:${byte}")
      endforeach()
    elseif(token STREQUAL "??")
      list(APPEND ranges "0:255")
    elseif(token MATCHES "^([0-9a-fA-F][0-9a-fA-F])-([0-9a-fA-F][0-9a-fA-F])$")
      math(EXPR low "0x${CMAKE_MATCH_1}")
      math(EXPR high "0x${CMAKE_MATCH_2}")
      list(APPEND ranges "${low}:${high}")
    elseif(token MATCHES "^[0-9a-fA-F][0-9a-fA-F]$")
      math(EXPR byte "0x${token}")
      list(APPEND ranges "${byte}:${byte}")
    else()
      message(FATAL_ERROR "${name}: cannot read \"${token}\" in \"${pattern}\"")
    endif()
  endforeach()
  list(LENGTH ranges length)
  if(length GREATER 16)
    message(FATAL_ERROR "${name}: longer than 16 bytes")
  endif()

  set(cpp_ranges "")
  set(mjs_ranges "")
  foreach(range IN LISTS ranges)
    string(REPLACE ":" ";" pair "${range}")
    list(GET pair 0 low)
    list(GET pair 1 high)
    string(APPEND cpp_ranges "{${low}, ${high}}, ")
    string(APPEND mjs_ranges "[${low}, ${high}], ")
  endforeach()
  string(REGEX REPLACE ", $" "" cpp_ranges "${cpp_ranges}")
  string(REGEX REPLACE ", $" "" mjs_ranges "${mjs_ranges}")
  string(SUBSTRING "${form}" 0 1 first)
  string(TOUPPER "${first}" first)
  string(SUBSTRING "${form}" 1 -1 rest)
  string(APPEND cpp_rows "    {\"${name}\", SignatureForm::${first}${rest}, ${after}, ${offset}, ${length}, {{${cpp_ranges}}}},\n")
  string(APPEND mjs_rows "  [${offset}, [${mjs_ranges}], '${name}', '${form}', ${after}],\n")
endforeach()

if(LANGUAGE STREQUAL "cpp")
  set(text "// Written by cmake/packed_signatures.cmake from unpack/packed_signatures.json: edit that list.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tamzel {

enum class SignatureForm { Compressed, Archive, Crunched, Unread };

struct ByteRange {
    uint8_t low;
    uint8_t high;
};

struct PackedSignature {
    const char* name;
    SignatureForm form;
    bool afterTag; // made of text a module could hold: tested after the module tag
    size_t offset;
    size_t length;
    std::array<ByteRange, 16> bytes;
};

inline constexpr PackedSignature packedSignatures[] = {
${cpp_rows}};

} // namespace tamzel
")
elseif(LANGUAGE STREQUAL "mjs")
  set(text "// Written by cmake/packed_signatures.cmake from unpack/packed_signatures.json: edit that list.
// [offset, [[low, high] for each byte], name, form, afterTag]
export const signatures = [
${mjs_rows}];
")
else()
  message(FATAL_ERROR "LANGUAGE is cpp or mjs")
endif()
file(WRITE ${OUT}.new "${text}")
file(COPY_FILE ${OUT}.new ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.new)
