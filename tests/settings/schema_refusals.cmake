# The generator of the settings' C++ (cmake/SettingsSchema.cmake) stops the
# configuration on a schema it cannot make sound C++ of, naming what is wrong.
#   cmake -DSOURCE_DIR=<repository> -DWORK_DIR=<scratch folder> -P schema_refusals.cmake
cmake_minimum_required(VERSION 3.25)

# A sound local setting, for the cases that need one.
set(flag [=[{"key": "onboarded", "member": "onboarded", "type": "bool", "default": false}]=])
# Each case: its name | the settings | the preferences | part of the message.
set(cases
  [=[a default of another type|{"key": "onboarded", "member": "onboarded", "type": "bool", "default": 1}||onboarded: unknown type "bool" or a default not of it]=]
  [=[an unknown type|{"key": "onboarded", "member": "onboarded", "type": "flag", "default": false}||onboarded: unknown type "flag"]=]
  [=[an enumeration default outside its values|{"key": "mode", "member": "mode", "type": "enumeration", "enumeration": "Mode", "values": ["a", "b"], "enumerators": ["A", "B"], "default": "c"}||mode: want one enumerator for each value]=]
  [=[an enumerator missing|{"key": "mode", "member": "mode", "type": "enumeration", "enumeration": "Mode", "values": ["a", "b"], "enumerators": ["A"], "default": "a"}||mode: want one enumerator for each value]=]
  [=[two limits on a local setting|{"key": "shortcut", "member": "shortcut", "type": "text", "default": "a", "bytes": [1, 4], "values": ["a"]}||shortcut: one limit at most]=]
  [=[two limits|{"key": "tone", "member": "tone", "type": "text", "default": "a", "values": ["a"], "check": "known_tone"}|"tone"|tone: one limit at most]=]
  [=[a max on a text|{"key": "tone", "member": "tone", "type": "text", "default": "a", "max": 3}|"tone"|tone: a max is a whole number, for an unsigned setting]=]
  [=[values on a number|{"key": "tailMs", "member": "tail_ms", "type": "unsigned", "default": 600, "values": [1]}|"tailMs"|tailMs: values, bytes and characters limit a text]=]
  [=[a key given twice|@flag@, @flag@||onboarded: its key or member is named twice]=]
  [=[a key not in camelCase|{"key": "on_boarded", "member": "onboarded", "type": "bool", "default": false}||on_boarded: want a camelCase key]=]
  [=[a preference that is no setting|@flag@|"colour"|preferences: colour is no setting]=]
  [=[a preference listed twice|@flag@|"onboarded", "onboarded"|preferences: onboarded is no setting, or is listed twice]=]
)

set(project ${WORK_DIR}/project)
file(MAKE_DIRECTORY ${project})
file(WRITE ${project}/CMakeLists.txt "cmake_minimum_required(VERSION 3.25)
project(settings_schema NONE)
include(${SOURCE_DIR}/cmake/SettingsSchema.cmake)
tv_generate_settings(\${CMAKE_CURRENT_SOURCE_DIR}/settings.json \${CMAKE_CURRENT_BINARY_DIR}/generated)
")
set(failures 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 name)
  list(GET parts 1 settings)
  list(GET parts 2 preferences)
  list(GET parts 3 message)
  string(CONFIGURE "${settings}" settings @ONLY)
  file(WRITE ${project}/settings.json "{\"settings\": [${settings}], \"preferences\": [${preferences}]}\n")
  file(REMOVE_RECURSE ${project}/build)
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${project} -B ${project}/build
                  RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE errors)
  string(REGEX REPLACE "[ \t\r\n]+" " " errors "${errors}")
  string(FIND "${errors}" "${message}" found)
  if(status EQUAL 0 OR found LESS 0)
    message(SEND_ERROR "${name}: want the configuration stopped with \"${message}\"; got status ${status}: ${errors}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} schema(s) not refused as they should be")
endif()
