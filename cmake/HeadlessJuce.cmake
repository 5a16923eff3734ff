# The JUCE modules the engine needs (no graphics, no GUI), compiled once into a static library.
# The engine itself only borrows their include paths and definitions, so the same engine objects
# link against this library in the engine tests and against the plug-in's own JUCE build.
# juce_dsp's FFT runs on FFTW when the library is there: the linear-phase lanes spend much of their time in
# 1024-point transforms, which FFTW does several times faster than JUCE's own. The plug-in uses the same
# definitions (cmake/Plugin.cmake).
find_library(VELLUMBRIX_FFTW3F_LIBRARY NAMES fftw3f)
if(VELLUMBRIX_FFTW3F_LIBRARY)
    set(VELLUMBRIX_FFT_DEFINITIONS JUCE_DSP_USE_STATIC_FFTW=1)
else()
    set(VELLUMBRIX_FFT_DEFINITIONS "")
endif()

add_library(vellumbrix_juce_headless STATIC)
target_link_libraries(vellumbrix_juce_headless
    PRIVATE juce::juce_dsp juce::juce_audio_formats juce::juce_audio_basics juce::juce_core
    PUBLIC juce::juce_recommended_config_flags ${VELLUMBRIX_FFTW3F_LIBRARY})
target_compile_definitions(vellumbrix_juce_headless PUBLIC
    JUCE_USE_CURL=0 JUCE_WEB_BROWSER=0 JUCE_USE_FLAC=0 JUCE_USE_OGGVORBIS=0
    JUCE_USE_MP3AUDIOFORMAT=0 JUCE_USE_LAME_AUDIO_FORMAT=0 JUCE_USE_WINDOWS_MEDIA_FORMAT=0
    JUCE_STANDALONE_APPLICATION=0 ${VELLUMBRIX_FFT_DEFINITIONS})
target_include_directories(vellumbrix_juce_headless INTERFACE
    $<TARGET_PROPERTY:vellumbrix_juce_headless,INCLUDE_DIRECTORIES>)
target_compile_definitions(vellumbrix_juce_headless INTERFACE
    $<TARGET_PROPERTY:vellumbrix_juce_headless,COMPILE_DEFINITIONS>)
set_target_properties(vellumbrix_juce_headless PROPERTIES POSITION_INDEPENDENT_CODE ON)
