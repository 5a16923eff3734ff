# The plug-in: JUCE's shared-code target holds the processor, the user interface and the JUCE modules
# (compiled once here); the VST3, LV2 and Standalone wrappers link it.
set(VELLUMBRIX_LV2_URI "https://quilmora.example/plugins/vellumbrix-eq")

set(VELLUMBRIX_FORMATS VST3 LV2 Standalone)
if(APPLE)
    list(APPEND VELLUMBRIX_FORMATS AU)
endif()

juce_add_plugin(VellumbrixEQ
    COMPANY_NAME "Quilmora"
    PRODUCT_NAME "Vellumbrix EQ"
    BUNDLE_ID "com.quilmora.vellumbrixeq"
    PLUGIN_MANUFACTURER_CODE Qlmr
    PLUGIN_CODE Vbeq
    FORMATS ${VELLUMBRIX_FORMATS}
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS TRUE
    VST3_CATEGORIES Fx EQ
    AU_MAIN_TYPE kAudioUnitType_Effect
    LV2URI "${VELLUMBRIX_LV2_URI}"
    COPY_PLUGIN_AFTER_BUILD FALSE)

file(GLOB VELLUMBRIX_PLUGIN_SOURCES CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/processor/*.cpp
    ${PROJECT_SOURCE_DIR}/ui/look/*.cpp
    ${PROJECT_SOURCE_DIR}/ui/canvas/*.cpp
    ${PROJECT_SOURCE_DIR}/ui/editor/*.cpp)
target_sources(VellumbrixEQ PRIVATE ${VELLUMBRIX_PLUGIN_SOURCES})
target_include_directories(VellumbrixEQ PUBLIC ${PROJECT_SOURCE_DIR})

target_compile_definitions(VellumbrixEQ
    PUBLIC
        # Debian's JUCE replaces the LV2 URI with the bare product name; ours must be absolute.
        JucePlugin_LV2URI="${VELLUMBRIX_LV2_URI}"
        JUCE_USE_CURL=0 JUCE_WEB_BROWSER=0 JUCE_USE_FLAC=0 JUCE_USE_OGGVORBIS=0
        JUCE_USE_MP3AUDIOFORMAT=0 JUCE_USE_LAME_AUDIO_FORMAT=0 JUCE_USE_WINDOWS_MEDIA_FORMAT=0
        JUCE_VST3_CAN_REPLACE_VST2=0 JUCE_DISPLAY_SPLASH_SCREEN=0 JUCE_REPORT_APP_USAGE=0
        JUCE_MODAL_LOOPS_PERMITTED=1 JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)

target_link_libraries(VellumbrixEQ
    PRIVATE
        vellumbrix_engine
        juce::juce_audio_utils
        juce::juce_dsp
    PUBLIC
        juce::juce_recommended_config_flags ${VELLUMBRIX_FFT_LIBRARIES})

if(TARGET vellumbrix_resources)
    target_link_libraries(VellumbrixEQ PRIVATE vellumbrix_resources)
endif()

vellumbrix_project_sources(VellumbrixEQ)

# After JUCE's LV2 helper has written the bundle's Turtle files (its post-build step comes first), our
# generator writes the scale points again at the plain values the plug-in reads.
if(TARGET VellumbrixEQ_LV2)
    add_subdirectory(${PROJECT_SOURCE_DIR}/cmake/lv2-scale-points)
    add_dependencies(VellumbrixEQ_LV2 vellumbrix_lv2_scale_points)
    add_custom_command(TARGET VellumbrixEQ_LV2 POST_BUILD
        COMMAND vellumbrix_lv2_scale_points "$<TARGET_FILE_DIR:VellumbrixEQ_LV2>/dsp.ttl"
        VERBATIM)
endif()
