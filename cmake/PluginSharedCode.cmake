# Test, benchmark and fuzz programs that need the processor or the user interface link the plug-in's
# shared code, which already holds the compiled JUCE modules, and borrow its include paths and
# definitions instead of compiling JUCE again.
function(vellumbrix_use_plugin_shared_code target)
    target_link_libraries(${target} PRIVATE VellumbrixEQ)
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}
        $<TARGET_PROPERTY:VellumbrixEQ,INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:VellumbrixEQ,COMPILE_DEFINITIONS>)
endfunction()
