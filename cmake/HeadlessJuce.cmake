# The JUCE modules the engine needs (no graphics, no GUI), compiled once into a static library.
# The engine itself only borrows their include paths and definitions, so the same engine objects
# link against this library in the engine tests and against the plug-in's own JUCE build.

# The engine's FFTs (engine/RealFft) run on FFTW's vector code when FFTW is installed: the linear-phase
# lanes spend much of their time in 1024-point transforms. JUCE's own FFT is left as it is, so FFTW's
# planner has a single user in our code. The switch reaches the engine only (it borrows this library's
# interface definitions), so the JUCE modules compile as before; the plug-in links the same libraries.
find_library(VELLUMBRIX_FFTW3F_LIBRARY NAMES fftw3f)
find_library(VELLUMBRIX_FFTW3F_THREADS_LIBRARY NAMES fftw3f_threads)
find_path(VELLUMBRIX_FFTW3_INCLUDE_DIR fftw3.h)
if(VELLUMBRIX_FFTW3F_LIBRARY AND VELLUMBRIX_FFTW3F_THREADS_LIBRARY AND VELLUMBRIX_FFTW3_INCLUDE_DIR)
    set(VELLUMBRIX_FFT_DEFINITIONS VELLUMBRIX_USE_FFTW=1)
    set(VELLUMBRIX_FFT_LIBRARIES ${VELLUMBRIX_FFTW3F_THREADS_LIBRARY} ${VELLUMBRIX_FFTW3F_LIBRARY})
else()
    set(VELLUMBRIX_FFT_DEFINITIONS VELLUMBRIX_USE_FFTW=0)
    set(VELLUMBRIX_FFT_LIBRARIES "")
endif()

add_library(vellumbrix_juce_headless STATIC)
target_link_libraries(vellumbrix_juce_headless
    PRIVATE juce::juce_dsp juce::juce_audio_formats juce::juce_audio_basics juce::juce_core
    PUBLIC juce::juce_recommended_config_flags ${VELLUMBRIX_FFT_LIBRARIES})
target_compile_definitions(vellumbrix_juce_headless PUBLIC
    JUCE_USE_CURL=0 JUCE_WEB_BROWSER=0 JUCE_USE_FLAC=0 JUCE_USE_OGGVORBIS=0
    JUCE_USE_MP3AUDIOFORMAT=0 JUCE_USE_LAME_AUDIO_FORMAT=0 JUCE_USE_WINDOWS_MEDIA_FORMAT=0
    JUCE_STANDALONE_APPLICATION=0)
target_include_directories(vellumbrix_juce_headless INTERFACE
    $<TARGET_PROPERTY:vellumbrix_juce_headless,INCLUDE_DIRECTORIES>)
target_compile_definitions(vellumbrix_juce_headless INTERFACE
    $<TARGET_PROPERTY:vellumbrix_juce_headless,COMPILE_DEFINITIONS> ${VELLUMBRIX_FFT_DEFINITIONS})
set_target_properties(vellumbrix_juce_headless PROPERTIES POSITION_INDEPENDENT_CODE ON)
