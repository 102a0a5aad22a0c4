# cmake -DFOLDER=<folder> -DHOME=<folder inside it> -DSTEP=prepare|check -P check_temp_folder.cmake
# The tests' temporary folder and the HOME they run with, which lies in it: "prepare" empties
# both before the tests (the folder itself stays, so that it may belong to another user than
# the tree); "check", after them, wants them as the tests found them (an empty HOME and nothing
# else), lists what was left in the folder or written into HOME with each leftover's files,
# removes it so the next run starts clean, and fails.
file(GLOB entries LIST_DIRECTORIES true "${FOLDER}/*" "${FOLDER}/.*")
if(STEP STREQUAL "prepare")
  if(entries)
    file(REMOVE_RECURSE ${entries})
  endif()
  file(MAKE_DIRECTORY "${FOLDER}" "${HOME}")
  return()
endif()
list(REMOVE_ITEM entries "${HOME}")
file(GLOB written LIST_DIRECTORIES true "${HOME}/*" "${HOME}/.*")

set(report "")
function(describe title list)
  if(NOT list)
    return()
  endif()
  list(LENGTH list count)
  string(APPEND report "${count} ${title}:\n")
  foreach(entry ${list})
    string(APPEND report "  ${entry}\n")
    if(IS_DIRECTORY "${entry}")
      file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${entry}" "${entry}/*")
      foreach(file ${files})
        string(APPEND report "    ${file}\n")
      endforeach()
    endif()
    file(REMOVE_RECURSE "${entry}")
  endforeach()
  set(report "${report}" PARENT_SCOPE)
endfunction()
describe("leftover(s) in the tests' temporary folder ${FOLDER}" "${entries}")
describe("file(s) or folder(s) written into the tests' HOME ${HOME} (a test without a sandbox HOME of its own)"
         "${written}")
if(report)
  message(FATAL_ERROR "${report}")
endif()
