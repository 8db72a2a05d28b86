# The settings' C++ from their one schema, config/settings.json (README,
# "Adding a setting"). Made at configure time, as config/events.hpp is: CMake
# runs again when the schema changes and rewrites a header only when its text
# changed.
#   settings/record.hpp      the enumerations with their texts, the largest
#                            values the service may set, Settings with its
#                            defaults and Preferences
#   settings/field_list.hpp  the one field list, with the rule a setting's
#                            value read from outside (the stored row, the
#                            service's reply) must pass

# <out>: the member <name> of the setting at <index>, or "" when it has none.
function(tv_setting_get out json index name)
  string(JSON value ERROR_VARIABLE missing GET "${json}" settings ${index} ${name})
  if(missing)
    set(value "")
  endif()
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

# <out>: the JSON array <array> as a CMake list of its texts.
function(tv_json_texts out array)
  set(texts "")
  string(JSON count LENGTH "${array}")
  if(count GREATER 0)
    math(EXPR last "${count} - 1")
    foreach(i RANGE ${last})
      string(JSON text GET "${array}" ${i})
      list(APPEND texts "${text}")
    endforeach()
  endif()
  set(${out} "${texts}" PARENT_SCOPE)
endfunction()

# <out>: <text> as a C++ string literal.
function(tv_cpp_text out text)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

# <out>: a C++ braced list of the texts of <list>.
function(tv_cpp_texts out list)
  set(items "")
  foreach(text IN LISTS list)
    tv_cpp_text(literal "${text}")
    list(APPEND items "${literal}")
  endforeach()
  list(JOIN items ", " items)
  set(${out} "{${items}}" PARENT_SCOPE)
endfunction()

function(tv_generate_settings schema out_dir)
  file(READ ${schema} json)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${schema})
  set(where "config/settings.json")
  string(JSON synced_array GET "${json}" preferences)
  tv_json_texts(synced_keys "${synced_array}")

  set(enumerations "")
  set(largest "")
  set(settings_members "")
  set(accepts "")
  set(rows "")
  set(keys "")
  set(members "")
  string(JSON count LENGTH "${json}" settings)
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    foreach(name key member type default enumeration values enumerators max bytes characters check)
      tv_setting_get(${name} "${json}" ${i} ${name})
    endforeach()
    string(JSON default_type TYPE "${json}" settings ${i} default)
    if(NOT key MATCHES "^[a-z]+([A-Z][a-z]+)*$" OR NOT member MATCHES "^[a-z]+(_[a-z]+)*$")
      message(FATAL_ERROR "${where}: ${key}: want a camelCase key and a snake_case member")
    endif()
    if(key IN_LIST keys OR member IN_LIST members)
      message(FATAL_ERROR "${where}: ${key}: its key or member is named twice")
    endif()
    list(APPEND keys ${key})
    list(APPEND members ${member})
    list(FIND synced_keys ${key} synced)

    # The member's type and default; `value_type` is what a preference holds.
    if(type STREQUAL "bool" AND default_type STREQUAL "BOOLEAN")
      set(cpp_type bool)
      set(value_type bool)
      if(default)
        set(initial " = true")
      else()
        set(initial " = false")
      endif()
    elseif(type STREQUAL "unsigned" AND default MATCHES "^[0-9]+$")
      set(cpp_type std::uint64_t)
      set(value_type std::uint64_t)
      set(initial " = ${default}")
    elseif(type STREQUAL "text" AND default_type STREQUAL "STRING")
      set(cpp_type std::string)
      set(value_type std::string)
      tv_cpp_text(initial "${default}")
      set(initial " = ${initial}")
    elseif(type STREQUAL "optional text" AND default_type MATCHES "^(NULL|STRING)$")
      set(cpp_type std::optional<std::string>)
      set(value_type std::string)
      set(initial "")
      if(default_type STREQUAL "STRING")
        tv_cpp_text(initial "${default}")
        set(initial " = ${initial}")
      endif()
    elseif(type STREQUAL "enumeration" AND enumeration MATCHES "^[A-Z][A-Za-z]+$")
      tv_json_texts(texts "${values}")
      tv_json_texts(enumerators "${enumerators}")
      list(LENGTH texts text_count)
      list(LENGTH enumerators enumerator_count)
      list(FIND texts "${default}" default_index)
      if(text_count EQUAL 0 OR NOT text_count EQUAL enumerator_count OR default_index LESS 0)
        message(FATAL_ERROR "${where}: ${key}: want one enumerator for each value, the default among the values")
      endif()
      set(cpp_type ${enumeration})
      set(value_type ${enumeration})
      list(GET enumerators ${default_index} default_enumerator)
      set(initial " = ${enumeration}::${default_enumerator}")
      # The texts, and how the reader names them when one is unknown.
      set(pairs "")
      set(quoted "")
      foreach(text enumerator IN ZIP_LISTS texts enumerators)
        list(APPEND pairs "{\"${text}\", ${enumeration}::${enumerator}}")
        list(APPEND quoted "`${text}`")
      endforeach()
      list(JOIN pairs ", " pairs)
      if(text_count EQUAL 2)
        list(JOIN quoted " or " expected)
      elseif(text_count EQUAL 1)
        set(expected "${quoted}")
      else()
        list(JOIN quoted ", " expected)
        set(expected "one of ${expected}")
      endif()
      list(JOIN enumerators ", " enumerator_list)
      string(APPEND enumerations "enum class ${enumeration} { ${enumerator_list} };
template <>
struct Enumeration<${enumeration}> {
  static constexpr std::array<std::pair<std::string_view, ${enumeration}>, ${text_count}> texts{{${pairs}}};
  static constexpr std::string_view expected = \"${expected}\";
};
")
      set(values "")  # the values are the type's own: no rule
    else()
      message(FATAL_ERROR "${where}: ${key}: unknown type \"${type}\" or a default not of it")
    endif()
    string(APPEND settings_members "  ${cpp_type} ${member}${initial};  // \"${key}\"\n")

    # The rule a value read from outside must pass: one limit at most.
    set(rule "")
    set(limits 0)
    if(NOT max STREQUAL "")
      if(NOT type STREQUAL "unsigned" OR NOT max MATCHES "^[0-9]+$")
        message(FATAL_ERROR "${where}: ${key}: a max is a whole number, for an unsigned setting")
      endif()
      math(EXPR limits "${limits} + 1")
      string(APPEND largest "inline constexpr std::uint64_t max_${member} = ${max};\n")
      set(rule "at_most(value, max_${member})")
    endif()
    if(NOT values STREQUAL "" OR NOT bytes STREQUAL "" OR NOT characters STREQUAL "")
      if(NOT type MATCHES "text$")
        message(FATAL_ERROR "${where}: ${key}: values, bytes and characters limit a text")
      endif()
    endif()
    if(NOT values STREQUAL "")
      math(EXPR limits "${limits} + 1")
      tv_json_texts(texts "${values}")
      tv_cpp_texts(texts "${texts}")
      set(rule "one_of(std::move(value), ${texts})")
    endif()
    if(NOT bytes STREQUAL "" OR NOT characters STREQUAL "")
      math(EXPR limits "${limits} + 1")
      set(fewest 0)
      set(most 18446744073709551615u)
      if(NOT bytes STREQUAL "")
        string(JSON fewest GET "${bytes}" 0)
        string(JSON most GET "${bytes}" 1)
      endif()
      tv_cpp_text(characters "${characters}")
      set(rule "within(std::move(value), ${fewest}, ${most}, ${characters})")
    endif()
    if(NOT check STREQUAL "")
      math(EXPR limits "${limits} + 1")
      set(rule "${check}(std::move(value))")
    endif()
    if(limits GREATER 1)
      message(FATAL_ERROR "${where}: ${key}: one limit at most")
    endif()

    set(accept "")
    if(NOT rule STREQUAL "")
      string(APPEND accepts "inline std::optional<${value_type}> accept_${member}(${value_type} value) { return ${rule}; }\n")
      set(accept ", accept_${member}")
    endif()
    if(synced LESS 0)
      string(APPEND rows "    local_field(\"${key}\", &Settings::${member}${accept}),\n")
      continue()
    endif()
    string(APPEND rows "    synced_field(\"${key}\", &Settings::${member}, &Preferences::${member}${accept}),\n")
    set(preference_${key} "  std::optional<${value_type}> ${member};  // \"${key}\"\n")
  endforeach()

  # Preferences in the order of their JSON members.
  set(preferences_members "")
  foreach(key IN LISTS synced_keys)
    if(NOT DEFINED preference_${key})
      message(FATAL_ERROR "${where}: preferences: ${key} is no setting, or is listed twice")
    endif()
    string(APPEND preferences_members "${preference_${key}}")
    unset(preference_${key})
  endforeach()

  file(CONFIGURE OUTPUT ${out_dir}/settings/record.hpp @ONLY CONTENT "#pragma once
// Generated from ${where}: the settings record with its defaults, its
// enumerations and the preferences that follow the user.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tv::settings {

// An enumeration's JSON texts, in the order of its enumerators, and how a
// reader names them.
template <class E>
struct Enumeration;

${enumerations}
// The largest value of a setting that has one: a larger value from the service
// is taken as it; a larger stored value is refused.
${largest}
// In the order of its JSON members.
struct Settings {
${settings_members}
  bool operator==(const Settings&) const = default;
};

// The settings that follow the user between machines, each optional: a change
// record, a request body and the preferences of the service's reply. In the
// order of their JSON members and of comparison.
struct Preferences {
${preferences_members}
  bool operator==(const Preferences&) const = default;
  bool empty() const { return *this == Preferences{}; }
};

}  // namespace tv::settings
")

  file(CONFIGURE OUTPUT ${out_dir}/settings/field_list.hpp @ONLY CONTENT "#pragma once
// Generated from ${where}: the one list of the settings' fields.

#include \"settings/field.hpp\"

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

namespace tv::settings {

// What a value read from outside sets, or none when it is refused.
${accepts}
// In the order of the members of Settings, which is the order of its JSON
// members. The preferences' JSON takes the synced rows in the order of the
// members of Preferences instead (for_each_synced_field).
inline constexpr std::tuple fields{
${rows}};

}  // namespace tv::settings
")
endfunction()
