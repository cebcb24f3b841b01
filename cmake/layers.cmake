# The include rules of the folders: which folders' headers each folder's
# files may include (a header named without a folder is its own folder's);
# a prefix with a leading ! is refused even where a wider one allows it.
# Run by the build (target layer_includes) whenever a source changes; an
# include outside its folder's rule fails the build. Together with the link
# check in CMakeLists.txt this keeps the layers' dependencies pointing one
# way, for types and inline code too, which no linker sees.
#   cmake -DSOURCE_DIR=<checkout> -P cmake/layers.cmake
set(rules
  "platform/: platform/"
  "driver/screen/: driver/screen/ platform/"
  "driver/serial/: driver/serial/ platform/"
  "sys/: sys/ platform/"
  "kit/exit/: kit/exit/"
  "kit/record/: kit/record/ platform/"
  "kit/numbers/: kit/numbers/"
  "kit/door/: kit/door/ sys/ driver/ platform/ kit/record/"
  "kit/time/: kit/time/ kit/door/ platform/ kit/record/"
  "kit/terminal/: kit/terminal/ kit/exit/ kit/numbers/ kit/time/ kit/door/ sys/ driver/ platform/ kit/record/"
  "kit/session/: kit/ sys/ driver/ platform/"
  "app/: app/ !app/accounts/ kit/ sys/ driver/ platform/"
  "app/accounts/: app/ kit/ sys/ driver/ platform/")

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "layers.cmake: SOURCE_DIR is not set")
endif()

set(folders "")
foreach(rule IN LISTS rules)
  string(REGEX MATCH "^([^:]+): (.*)$" matched "${rule}")
  set(folder "${CMAKE_MATCH_1}")
  list(APPEND folders "${folder}")
  string(REPLACE "/" "_" key "${folder}")
  separate_arguments(allowed_${key} UNIX_COMMAND "${CMAKE_MATCH_2}")
endforeach()

set(failures "")
foreach(folder IN LISTS folders)
  file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${folder}*.cpp
       ${SOURCE_DIR}/${folder}*.h)
  foreach(file IN LISTS files)
    # A file under a subfolder with a rule of its own (app/accounts/ under
    # app/) is checked by that rule: the longest folder that holds it.
    set(owner "")
    foreach(candidate IN LISTS folders)
      string(LENGTH "${candidate}" length)
      string(LENGTH "${owner}" ownerLength)
      string(SUBSTRING "${file}" 0 ${length} head)
      if(head STREQUAL candidate AND length GREATER ownerLength)
        set(owner "${candidate}")
      endif()
    endforeach()
    if(NOT owner STREQUAL folder)
      continue()
    endif()
    string(REPLACE "/" "_" key "${folder}")
    file(STRINGS ${SOURCE_DIR}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" header "${line}")
      if(NOT header MATCHES "/")
        continue()
      endif()
      set(ok FALSE)
      set(refused FALSE)
      foreach(prefix IN LISTS allowed_${key})
        set(refusing FALSE)
        if(prefix MATCHES "^!")
          string(SUBSTRING "${prefix}" 1 -1 prefix)
          set(refusing TRUE)
        endif()
        string(LENGTH "${prefix}" length)
        string(SUBSTRING "${header}" 0 ${length} head)
        if(head STREQUAL prefix)
          if(refusing)
            set(refused TRUE)
          else()
            set(ok TRUE)
          endif()
        endif()
      endforeach()
      if(refused)
        set(ok FALSE)
      endif()
      if(NOT ok)
        string(APPEND failures "  ${file} includes ${header}; ${folder} may use: ${allowed_${key}}\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(failures)
  message(FATAL_ERROR "An include against the layers (dependencies point one way):\n${failures}")
endif()
