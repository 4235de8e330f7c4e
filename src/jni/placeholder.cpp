// placeholder: replaced by the JNI glue
