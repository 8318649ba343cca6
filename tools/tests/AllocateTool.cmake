# Runs vlm-vision --allocate on a copy of a camera file with a stored analysis of freefall frames and checks
# the values it prints: the clip's type, its trims and interest points, and the exit/opening comparison lines.
cmake_policy(SET CMP0007 NEW)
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
# The printed values, line by line: the type and trims, the exit placed at the 10 s fallback (no telemetry
# exit, no analysis estimate), the opening from the model (the clip ends 0.5 s after it), the comparison lines.
string(REPLACE "\n" ";" lines "${out}")
foreach(expected
    "camera: handcam"
    "karma.mp4: freefall, 12.08 s, used 0.50-11.58 s (left trim 0.50, right trim 0.50)"
    "  exit, 10.0 (ai:-, acc:-, man:-), unable to position"
    "  log: ExitOpeningCompare camera=handcam point=exit model=- confidence=- heuristic=- ai=- chosen=- source=none modelMinusHeuristic=- folder=2024_0511_0839#A file=karma.mp4 silence=\"peak 0 is below the 0.2 floor\""
    "  log: ExitOpeningCompare camera=handcam point=opening model=11.55 confidence=0.8 heuristic=- ai=- chosen=11.55 source=model modelMinusHeuristic=- folder=2024_0511_0839#A file=karma.mp4"
    "canopy clips: 0")
  list(FIND lines "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "missing the line \"${expected}\" in:\n${out}")
  endif()
endforeach()
# The opening's seconds carry the model's own digits: 11.5 and more, the model's estimate beside it.
string(REGEX MATCH "\n  opening, 11\\.5[0-9]* \\(ai:-, acc:11\\.5[0-9]*, man:-\\)\n" opening "${out}")
if(NOT opening)
  message(FATAL_ERROR "no opening line at 11.5 s from the model in:\n${out}")
endif()
file(REMOVE_RECURSE ${WORK})
