# The embedded resource table: the files of resources/ (and the two staged fonts)
# turned into generated/BinaryData.h and BinaryData1.cpp ... BinaryDataN.cpp.

set(KV_FONT_REGULAR "/usr/share/fonts/opentype/dosis/Dosis-Book.otf"
    CACHE FILEPATH "OpenType (CFF) font of weight 400 embedded as the regular face")
set(KV_FONT_SEMIBOLD "/usr/share/fonts/opentype/dosis/Dosis-SemiBold.otf"
    CACHE FILEPATH "OpenType (CFF) font of weight 600 embedded as the semibold face")
set(KV_FONT_LICENSE "/usr/share/doc/fonts-dosis/copyright"
    CACHE FILEPATH "Licence of the embedded fonts, kept beside the build's third-party notice")
foreach(font KV_FONT_REGULAR KV_FONT_SEMIBOLD)
    if(NOT EXISTS "${${font}}")
        message(FATAL_ERROR "${font} (${${font}}) is missing; run tools/setup.sh (package fonts-dosis)")
    endif()
endforeach()

set(KV_STAGED_DIR "${CMAKE_BINARY_DIR}/staged")
set(KV_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")

# Fonts come from the system's font package under the names the table binds.
add_custom_command(
    OUTPUT "${KV_STAGED_DIR}/SF-Pro-Rounded-Regular.otf" "${KV_STAGED_DIR}/SF-Pro-Rounded-Semibold.otf"
           "${KV_STAGED_DIR}/NOTICE.md" "${KV_STAGED_DIR}/FONT-LICENSE.txt"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${KV_STAGED_DIR}"
    COMMAND ${CMAKE_COMMAND} -E copy "${KV_FONT_REGULAR}" "${KV_STAGED_DIR}/SF-Pro-Rounded-Regular.otf"
    COMMAND ${CMAKE_COMMAND} -E copy "${KV_FONT_SEMIBOLD}" "${KV_STAGED_DIR}/SF-Pro-Rounded-Semibold.otf"
    COMMAND ${CMAKE_COMMAND} -E copy "${CMAKE_SOURCE_DIR}/NOTICE.md" "${KV_STAGED_DIR}/NOTICE.md"
    COMMAND ${CMAKE_COMMAND} -E copy "${KV_FONT_LICENSE}" "${KV_STAGED_DIR}/FONT-LICENSE.txt"
    DEPENDS "${KV_FONT_REGULAR}" "${KV_FONT_SEMIBOLD}" "${KV_FONT_LICENSE}" "${CMAKE_SOURCE_DIR}/NOTICE.md"
    COMMENT "Staging the embedded fonts")

# Table order: index i is resource i.
set(KV_RESOURCE_FILES
    "${CMAKE_SOURCE_DIR}/resources/lv2.zip"
    "${CMAKE_SOURCE_DIR}/resources/clap.zip"
    "${CMAKE_SOURCE_DIR}/resources/vst3.zip"
    "${KV_STAGED_DIR}/SF-Pro-Rounded-Regular.otf"
    "${KV_STAGED_DIR}/SF-Pro-Rounded-Semibold.otf")
foreach(name kv_orsik.png icon_aax.svg icon_auv2.svg icon_auv3.svg icon_clap.svg icon_discord.svg
        icon_eula.svg icon_help.svg icon_install.svg icon_lv2.svg icon_mail.svg icon_manual.svg
        icon_success.svg icon_vst3.svg icon_warning.svg icon_web.svg logo_korvane.svg)
    list(APPEND KV_RESOURCE_FILES "${CMAKE_SOURCE_DIR}/resources/${name}")
endforeach()

add_executable(binary_data_gen tools/binary_data_gen.cpp)
set_target_properties(binary_data_gen PROPERTIES CXX_STANDARD 17)

list(LENGTH KV_RESOURCE_FILES KV_RESOURCE_COUNT)
set(KV_BINARY_DATA_SOURCES "")
foreach(i RANGE 1 ${KV_RESOURCE_COUNT})
    list(APPEND KV_BINARY_DATA_SOURCES "${KV_GENERATED_DIR}/BinaryData${i}.cpp")
endforeach()

add_custom_command(
    OUTPUT "${KV_GENERATED_DIR}/BinaryData.h" ${KV_BINARY_DATA_SOURCES}
    COMMAND binary_data_gen "${KV_GENERATED_DIR}" ${KV_RESOURCE_FILES}
    DEPENDS binary_data_gen ${KV_RESOURCE_FILES}
    COMMENT "Generating the resource table")

add_library(kv_binary_data STATIC "${KV_GENERATED_DIR}/BinaryData.h" ${KV_BINARY_DATA_SOURCES})
target_include_directories(kv_binary_data PUBLIC "${KV_GENERATED_DIR}")
