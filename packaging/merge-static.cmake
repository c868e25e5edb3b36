# Makes the static library's one object (cmake -P, run by the build):
#   -DLINKER=ld -DNM=nm -DOBJCOPY=objcopy -DOBJECTS=<file listing the layers' objects> -DOUTPUT=<.o>
# 1. ld -r links every layer's objects into OUTPUT; the inline functions and template instances
#    the layers share are merged there, once.
# 2. Unique symbols (static locals of inline functions, inline variables) become weak: objcopy
#    leaves unique symbols global even when they are hidden, and once their COMDAT groups are
#    gone two unique definitions of one name would not link.
# 3. The COMDAT groups go and every hidden symbol becomes local. A group whose symbols are local
#    would still be discarded in favour of an application's copy of the same name, leaving the
#    library's calls pointing nowhere; without groups the library keeps its own copies.
# What remains global is what the public headers mark VQ_EXPORT, and the standard library's
# instances of default visibility, as weak definitions.
foreach(tool LINKER NM OBJCOPY OBJECTS OUTPUT)
  if(NOT ${tool})
    message(FATAL_ERROR "merge-static.cmake: ${tool} is not set")
  endif()
endforeach()

function(vq_run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "merge-static.cmake: ${ARGN} failed (${status}): ${errors}")
  endif()
endfunction()

vq_run(${LINKER} -r -o ${OUTPUT} @${OBJECTS})
execute_process(COMMAND ${NM} ${OUTPUT} OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "merge-static.cmake: ${NM} ${OUTPUT} failed")
endif()
string(REGEX MATCHALL "[^\n]* u [^\n]+" unique_lines "${symbols}")
set(unique "")
foreach(line IN LISTS unique_lines)
  string(REGEX REPLACE "^.* u " "" name "${line}")
  string(APPEND unique "${name}\n")
endforeach()
file(WRITE ${OUTPUT}.unique "${unique}")
vq_run(${OBJCOPY} --weaken-symbols=${OUTPUT}.unique ${OUTPUT})
vq_run(${OBJCOPY} --remove-section=.group --localize-hidden ${OUTPUT})
