# The JUCE modules the engine needs (no graphics, no GUI), compiled once into a static library.
# The engine itself only borrows their include paths and definitions, so the same engine objects
# link against this library in the engine tests and against the plug-in's own JUCE build.
add_library(vellumbrix_juce_headless STATIC)
target_link_libraries(vellumbrix_juce_headless
    PRIVATE juce::juce_dsp juce::juce_audio_formats juce::juce_audio_basics juce::juce_core
    PUBLIC juce::juce_recommended_config_flags)
target_compile_definitions(vellumbrix_juce_headless PUBLIC
    JUCE_USE_CURL=0 JUCE_WEB_BROWSER=0 JUCE_USE_FLAC=0 JUCE_USE_OGGVORBIS=0
    JUCE_USE_MP3AUDIOFORMAT=0 JUCE_USE_LAME_AUDIO_FORMAT=0 JUCE_USE_WINDOWS_MEDIA_FORMAT=0
    JUCE_STANDALONE_APPLICATION=0)
target_include_directories(vellumbrix_juce_headless INTERFACE
    $<TARGET_PROPERTY:vellumbrix_juce_headless,INCLUDE_DIRECTORIES>)
target_compile_definitions(vellumbrix_juce_headless INTERFACE
    $<TARGET_PROPERTY:vellumbrix_juce_headless,COMPILE_DEFINITIONS>)
set_target_properties(vellumbrix_juce_headless PROPERTIES POSITION_INDEPENDENT_CODE ON)
