// Placeholder translation unit for a folder whose code has not landed yet.
