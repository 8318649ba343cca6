# Runs vlm-vision --allocate on a copy of a camera file with a stored analysis of freefall frames and checks
# that it prints the clip's type, its trims and interest points, and the exit/opening comparison lines.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY "${WORK}/imports/2024_0511_0839#A" ${WORK}/analyses)
file(COPY_FILE ${SAMPLE} "${WORK}/imports/2024_0511_0839#A/karma.mp4")
set(frames "")
foreach(i RANGE 23)
  math(EXPR tenths "${i} * 5")
  if(frames)
    string(APPEND frames ",")
  endif()
  string(APPEND frames "{\"actualSeconds\":${tenths}e-1,\"modelClassifications\":{\"scenes\":{\"identifier\":\"h_freefall\",\"confidence\":0.9}}}")
endforeach()
file(WRITE ${WORK}/analyses/karma.mp4.json "{\"analysis\":[${frames}],\"sourceAspectRatio\":[1920,1080]}")
execute_process(COMMAND ${TOOL} --allocate --camera handcam --analyses ${WORK}/analyses "${WORK}/imports/2024_0511_0839#A/karma.mp4"
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "vlm-vision --allocate failed (${result}): ${out} ${err}")
endif()
foreach(expected
    "camera: handcam"
    "karma.mp4: freefall, 12.08 s, used "
    "ExitOpeningCompare camera=handcam point=exit "
    "ExitOpeningCompare camera=handcam point=opening "
    "\n  exit, "
    "\n  opening, "
    "canopy clips: 0")
  string(FIND "${out}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "missing \"${expected}\" in:\n${out}")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
