# The compiled-in tables of this folder are written into the build tree by the generators in
# generators (configured before src/); the .S files that .incbin them get their paths as
# defines and rebuild when they change.
get_property(hrir_left GLOBAL PROPERTY VELMORA_HRIR_LEFT_FILE)
get_property(hrir_right GLOBAL PROPERTY VELMORA_HRIR_RIGHT_FILE)
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/hrir_tables.S
  TARGET_DIRECTORY velmora_internal PROPERTIES
  OBJECT_DEPENDS "${hrir_left};${hrir_right}"
  COMPILE_DEFINITIONS "VELMORA_HRIR_LEFT_FILE=\"${hrir_left}\";VELMORA_HRIR_RIGHT_FILE=\"${hrir_right}\"")
add_dependencies(velmora_internal velmora_hrir_tables)

get_property(speaker_files GLOBAL PROPERTY VELMORA_SPEAKER_FILTER_FILES)
list(GET speaker_files 0 speaker_t1)
list(GET speaker_files 1 speaker_t2)
list(GET speaker_files 2 speaker_t3)
list(GET speaker_files 3 speaker_t4)
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/speaker_filter_tables.S
  TARGET_DIRECTORY velmora_internal PROPERTIES
  OBJECT_DEPENDS "${speaker_files}"
  COMPILE_DEFINITIONS "VELMORA_SPEAKER_T1_FILE=\"${speaker_t1}\";VELMORA_SPEAKER_T2_FILE=\"${speaker_t2}\";VELMORA_SPEAKER_T3_FILE=\"${speaker_t3}\";VELMORA_SPEAKER_T4_FILE=\"${speaker_t4}\"")
add_dependencies(velmora_internal velmora_speaker_filter_tables)
