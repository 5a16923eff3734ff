# Warnings for the project's own sources only. JUCE's module sources are compiled inside some of our
# targets too, so the flags go on source files, and JUCE's headers are included as system headers.
set(VELLUMBRIX_WARNING_FLAGS -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wcast-align -Wunused
    -Woverloaded-virtual -Wnull-dereference -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough)

set(VELLUMBRIX_JUCE_MODULES_DIR "/usr/share/juce/modules" CACHE PATH "JUCE module folder")

function(vellumbrix_project_sources target)
    get_target_property(sources ${target} SOURCES)
    foreach(source IN LISTS sources)
        if(source MATCHES "^${PROJECT_SOURCE_DIR}/(engine|processor|ui|tests|bench|tools)/")
            set_source_files_properties(${source} TARGET_DIRECTORY ${target}
                PROPERTIES COMPILE_OPTIONS "${VELLUMBRIX_WARNING_FLAGS}")
        endif()
    endforeach()
    # JUCE headers are not ours: keep their warnings out of our builds.
    target_compile_options(${target} PRIVATE "-isystem${VELLUMBRIX_JUCE_MODULES_DIR}")
endfunction()
